package cpw.mods.bootstraplauncher;

import lorvane.standin.Game;

/** Where Forge's version names its main class: the stand-in game. */
public final class BootstrapLauncher {
    private BootstrapLauncher() {
    }

    public static void main(String[] args) throws Exception {
        Game.run(BootstrapLauncher.class.getName(), args);
    }
}
