package synthetic;

// Like Forge's MCP_DATA task: --input ZIP --version V --output FILE --log LOG.
// Writes "mappings V\n" followed by the input's bytes.
public final class Mappings {
    public static void main(String[] argv) throws Exception {
        Args args = new Args(argv);
        args.write("output", Args.concat(Args.text("mappings " + args.get("version") + "\n"), args.read("input")));
        args.logRun("mappings");
    }
}
