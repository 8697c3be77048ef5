package synthetic;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.HashMap;
import java.util.Map;

// "--name value" pairs of a processor's command line, and the run log every processor appends to.
final class Args {
    private final Map<String, String> values = new HashMap<>();

    Args(String[] args) {
        for (int i = 0; i + 1 < args.length; i += 2) {
            if (!args[i].startsWith("--"))
                throw new IllegalArgumentException("expected an option, got " + args[i]);
            values.put(args[i].substring(2), args[i + 1]);
        }
    }

    String get(String name) {
        String value = values.get(name);
        if (value == null)
            throw new IllegalArgumentException("missing --" + name);
        return value;
    }

    byte[] read(String name) throws IOException {
        return Files.readAllBytes(Path.of(get(name)));
    }

    void write(String name, byte[] content) throws IOException {
        Path path = Path.of(get(name));
        if (path.getParent() != null)
            Files.createDirectories(path.getParent());
        Files.write(path, content);
    }

    void logRun(String tool) throws IOException {
        Files.writeString(Path.of(get("log")), tool + "\n", StandardCharsets.UTF_8, StandardOpenOption.CREATE,
                StandardOpenOption.APPEND);
    }

    static byte[] concat(byte[]... parts) {
        int size = 0;
        for (byte[] part : parts)
            size += part.length;
        byte[] out = new byte[size];
        int at = 0;
        for (byte[] part : parts) {
            System.arraycopy(part, 0, out, at, part.length);
            at += part.length;
        }
        return out;
    }

    static byte[] text(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }
}
