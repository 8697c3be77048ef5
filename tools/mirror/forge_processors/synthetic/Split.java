package synthetic;

import java.util.Arrays;

// Like Forge's jarsplitter: --input JAR --slim FILE --extra FILE --srg MAPPINGS --log LOG.
// slim = "slim\n" + first half of the input; extra = "extra\n" + mappings + second half.
public final class Split {
    public static void main(String[] argv) throws Exception {
        Args args = new Args(argv);
        byte[] input = args.read("input");
        int half = input.length / 2;
        args.write("slim", Args.concat(Args.text("slim\n"), Arrays.copyOfRange(input, 0, half)));
        args.write("extra", Args.concat(Args.text("extra\n"), args.read("srg"), Arrays.copyOfRange(input, half, input.length)));
        args.logRun("split");
    }
}
