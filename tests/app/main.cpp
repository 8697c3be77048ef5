/*
 * Runs both suites under one QApplication and exits with 0 only if their failure counts sum to
 * zero.
 */
#include <QApplication>

int run_ui_dispatcher_tests(int argc, char** argv);
int run_launcher_app_tests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    failures += run_ui_dispatcher_tests(argc, argv);
    failures += run_launcher_app_tests(argc, argv);
    return failures == 0 ? 0 : 1;
}
