package synthetic;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

// A processor that never ends: --pid-file FILE gets its process id, then it prints a line and sleeps.
public final class Hang {
    public static void main(String[] argv) throws Exception {
        for (int i = 0; i + 1 < argv.length; ++i)
            if (argv[i].equals("--pid-file"))
                Files.write(Paths.get(argv[i + 1]),
                            Long.toString(ProcessHandle.current().pid()).getBytes(StandardCharsets.UTF_8));
        System.out.println("hanging");
        System.out.flush();
        Thread.sleep(Long.MAX_VALUE);
    }
}
