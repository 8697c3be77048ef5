package synthetic;

// A processor that fails: twelve lines, alternately on standard output and standard error, then exit 3.
public final class Fail {
    public static void main(String[] argv) {
        for (int i = 1; i <= 12; ++i) {
            if (i % 2 == 1) {
                System.out.println("fail line " + i);
                System.out.flush();
            } else {
                System.err.println("fail line " + i);
                System.err.flush();
            }
        }
        System.exit(3);
    }
}
