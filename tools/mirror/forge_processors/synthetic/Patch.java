package synthetic;

import synthetic.lib.Join;

// Like Forge's binarypatcher: --clean JAR --apply PATCH --output FILE --side SIDE --game VERSION --log LOG.
// output = Join.join(clean, patch) + "\n" + side + " " + version; Join comes from a class path library.
public final class Patch {
    public static void main(String[] argv) throws Exception {
        Args args = new Args(argv);
        byte[] joined = Join.join(args.read("clean"), args.read("apply"));
        args.write("output", Args.concat(joined, Args.text("\n" + args.get("side") + " " + args.get("game"))));
        args.logRun("patch");
    }
}
