import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.List;

/**
 * Stands in for the game: records its process id, its JVM options and its arguments (each ended by a
 * NUL, the options preceded by their count) in the file the property lorvane.record names, then runs
 * until a file of that name with ".release" added appears (a minute at most).
 */
public final class ArgumentsRecorder {
    private ArgumentsRecorder() {
    }

    public static void main(String[] args) throws Exception {
        Path record = Paths.get(System.getProperty("lorvane.record"));
        StringBuilder out = new StringBuilder();
        out.append(ProcessHandle.current().pid()).append('\0');
        List<String> jvm = ManagementFactory.getRuntimeMXBean().getInputArguments();
        out.append(jvm.size()).append('\0');
        for (String option : jvm) {
            out.append(option).append('\0');
        }
        for (String arg : args) {
            out.append(arg).append('\0');
        }
        Path part = record.resolveSibling(record.getFileName() + ".part");
        Files.write(part, out.toString().getBytes(StandardCharsets.UTF_8));
        Files.move(part, record, StandardCopyOption.ATOMIC_MOVE);
        Path release = record.resolveSibling(record.getFileName() + ".release");
        for (int i = 0; i < 6000 && !Files.exists(release); i++) {
            Thread.sleep(10);
        }
    }
}
