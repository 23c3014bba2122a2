// tarnwick-client: Main creates the main window, makes it the engine's gMainForm, loads
// and shows it; the event loop then runs the program until the window is closed.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "engine/Engine.h"
#include "mainwindow/ApplicationSetup.h"
#include "mainwindow/Composition.h"
#include "mainwindow/QueueCommands.h"
#include "mainwindow/StartAddress.h"
#include "mainwindow/frmMain.h"

// Returns 2 on a bad command line, before the engine or a window exists; otherwise the exit code
// is the one the event loop ends with.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    mainwindow::setUpApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tarnwick Client, a desktop FTP client. With an address the Connect dialog opens at start with "
        "its server and user name filled in; nothing connects until you confirm the dialog."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("address"),
                                 QStringLiteral("[scheme://][user@]host[:port], scheme ftp, ftpes or ftps"),
                                 QStringLiteral("[address]"));
    // process() ends the program itself for --help, --version and unknown options, so only the
    // positional arguments are left to check below.
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > 1) {
        std::fprintf(stderr, "tarnwick-client: one address at most\n");
        return 2;
    }
    // Stays empty when no address is given; connectDefaults() below is called in that case too.
    std::optional<mainwindow::StartAddress> address;
    if (!arguments.isEmpty()) {
        QString error;
        address = mainwindow::parseStartAddress(arguments.front(), &error);
        if (!address) {
            std::fprintf(stderr, "tarnwick-client: %s: %s\n", qPrintable(arguments.front()), qPrintable(error));
            return 2;
        }
        if (address->passwordDropped)
            std::fprintf(stderr, "tarnwick-client: the password in the address is not used; "
                                 "type it in the Connect dialog\n");
    }

    // The order of these three matters: parts is built on engine and form, and locals are
    // destroyed in reverse, so parts goes first, then the window, then the engine.
    engine::Engine engine(engine::defaultInternetApi());
    mainwindow::frmMain form;
    mainwindow::Composition parts(engine, form);
    // Must come before connectAtStart(), whose dialog opens with the server and user name already
    // filled in.
    form.setConnectDefaults(mainwindow::connectDefaults(address));
    form.Form_Load();
    mainwindow::QueueCommands& queue = parts.addQueue();
    form.show();
    queue.start();
    if (address) form.connectAtStart();   // a person who names a server means to connect
    return app.exec();
}
