package net.minecraft.client.main;

import lorvane.standin.Game;

/** Where the game's version names its main class: the stand-in game. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        Game.run(Main.class.getName(), args);
    }
}
