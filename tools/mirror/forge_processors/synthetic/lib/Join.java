package synthetic.lib;

import java.nio.charset.StandardCharsets;

// Kept in its own library so that a processor needs its class path.
public final class Join {
    public static byte[] join(byte[] first, byte[] second) {
        byte[] middle = "\n--patched--\n".getBytes(StandardCharsets.UTF_8);
        byte[] out = new byte[first.length + middle.length + second.length];
        System.arraycopy(first, 0, out, 0, first.length);
        System.arraycopy(middle, 0, out, first.length, middle.length);
        System.arraycopy(second, 0, out, first.length + middle.length, second.length);
        return out;
    }
}
