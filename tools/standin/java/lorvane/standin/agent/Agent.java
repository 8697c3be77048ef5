package lorvane.standin.agent;

import java.lang.instrument.Instrumentation;

/**
 * The stand-in for the authlib-injector agent: it only tells what it was given. The API root goes
 * to standard output and into a system property, from where the stand-in game records it.
 */
public final class Agent {
    public static final String ROOT_PROPERTY = "lorvane.standin.agent.api_root";

    private Agent() {
    }

    public static void premain(String apiRoot, Instrumentation instrumentation) {
        String root = apiRoot == null ? "" : apiRoot;
        System.setProperty(ROOT_PROPERTY, root);
        System.out.println("Lorvane stand-in agent: API root " + root);
        System.out.flush();
    }
}
