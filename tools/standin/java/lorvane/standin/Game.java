package lorvane.standin;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;

/**
 * The stand-in game. It opens no window: it prints how it was started and records it in
 * standin-game-args.json in its game directory (the value after --gameDir), then ends. The access
 * token is a secret, so it is never printed or written: its SHA-256 stands in its place.
 */
public final class Game {
    public static final String RECORD_NAME = "standin-game-args.json";
    private static final String ROOT_PROPERTY = "lorvane.standin.agent.api_root";

    private Game() {
    }

    public static void run(String mainClass, String[] args) throws IOException {
        List<String> shown = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            boolean secret = i > 0 && args[i - 1].equals("--accessToken");
            shown.add(secret ? "sha256:" + sha256(args[i]) : args[i]);
        }
        String agentRoot = System.getProperty(ROOT_PROPERTY);
        Path gameDir = Paths.get(valueAfter(args, "--gameDir", "."));

        System.out.println("Lorvane stand-in game (" + mainClass + "): " + shown.size() + " arguments");
        for (String arg : shown) {
            System.out.println("  " + arg);
        }
        System.out.println("Lorvane stand-in game: agent API root " + (agentRoot == null ? "(no agent)" : agentRoot));

        StringBuilder json = new StringBuilder();
        json.append("{\n  \"main_class\": ").append(quote(mainClass));
        json.append(",\n  \"pid\": ").append(ProcessHandle.current().pid());
        json.append(",\n  \"java_home\": ").append(quote(System.getProperty("java.home")));
        json.append(",\n  \"working_dir\": ").append(quote(Paths.get("").toAbsolutePath().toString()));
        json.append(",\n  \"agent_api_root\": ").append(agentRoot == null ? "null" : quote(agentRoot));
        json.append(",\n  \"jvm_args\": ").append(array(ManagementFactory.getRuntimeMXBean().getInputArguments()));
        json.append(",\n  \"args\": ").append(array(shown));
        json.append("\n}\n");

        Files.createDirectories(gameDir);
        Path record = gameDir.resolve(RECORD_NAME);
        Path part = gameDir.resolve("." + RECORD_NAME + ".part");
        Files.write(part, json.toString().getBytes(StandardCharsets.UTF_8));
        Files.move(part, record, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        System.out.println("Lorvane stand-in game: recorded in " + record.toAbsolutePath());
    }

    private static String valueAfter(String[] args, String name, String fallback) {
        for (int i = 0; i + 1 < args.length; i++) {
            if (args[i].equals(name)) {
                return args[i + 1];
            }
        }
        return fallback;
    }

    private static String sha256(String text) {
        try {
            byte[] digest = MessageDigest.getInstance("SHA-256").digest(text.getBytes(StandardCharsets.UTF_8));
            StringBuilder hex = new StringBuilder();
            for (byte b : digest) {
                hex.append(String.format("%02x", b & 0xff));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }

    private static String array(List<String> items) {
        StringBuilder out = new StringBuilder("[");
        for (int i = 0; i < items.size(); i++) {
            out.append(i == 0 ? "\n    " : ",\n    ").append(quote(items.get(i)));
        }
        return out.append(items.isEmpty() ? "]" : "\n  ]").toString();
    }

    private static String quote(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default:
                    if (c < 0x20) {
                        out.append(String.format("\\u%04x", (int) c));
                    } else {
                        out.append(c);
                    }
            }
        }
        return out.append('"').toString();
    }
}
