package cpw.mods.bootstraplauncher;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

import lorvane.standin.Game;

/**
 * The benchmarks' game under Forge's main class: the stand-in game, which then stays up as long as
 * the file "bench-game-hold" exists in its game directory (two minutes at most), so that the
 * launcher can be measured while a game runs.
 */
public final class BootstrapLauncher {
    private static final long MAX_HOLD_NANOS = 120_000_000_000L;

    private BootstrapLauncher() {
    }

    public static void main(String[] args) throws Exception {
        Game.run(BootstrapLauncher.class.getName(), args);
        Path hold = Paths.get(valueAfter(args, "--gameDir", ".")).resolve("bench-game-hold");
        long start = System.nanoTime();
        while (Files.exists(hold) && System.nanoTime() - start < MAX_HOLD_NANOS) {
            Thread.sleep(200);
        }
    }

    private static String valueAfter(String[] args, String name, String fallback) {
        for (int i = 0; i + 1 < args.length; i++) {
            if (args[i].equals(name)) {
                return args[i + 1];
            }
        }
        return fallback;
    }
}
