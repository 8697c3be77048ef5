package synthetic;

// A processor that fails: twelve lines, alternately on standard output and standard error, then exit 3
// (or the code given after "--exit").
public final class Fail {
    public static void main(String[] argv) {
        int code = 3;
        for (int i = 0; i + 1 < argv.length; ++i)
            if (argv[i].equals("--exit"))
                code = Integer.parseInt(argv[i + 1]);
        for (int i = 1; i <= 12; ++i) {
            if (i % 2 == 1) {
                System.out.println("fail line " + i);
                System.out.flush();
            } else {
                System.err.println("fail line " + i);
                System.err.flush();
            }
        }
        System.exit(code);
    }
}
