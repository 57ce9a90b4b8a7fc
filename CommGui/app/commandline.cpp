#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

// Qt's own options, which QApplication takes off the command line itself:
// accepted here, not listed by --help.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},       {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true}, {"reverse", false},           {"session", true},
    {"style", true},        {"stylesheet", true},         {"widgetcount", false},
    {"display", true},      {"geometry", true},           {"name", true},
};

// An exit status of 2 marks a mistake in the command line, as for most tools.
constexpr int usageError = 2;

void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

}  // namespace

std::optional<int> handleCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Posts one activity on every cell of a Quorvel course.\n"
        "Without an option it opens its window, which works in the current folder."));
    // Qt's options are single-dash words (-style fusion).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    for (const QtOption& qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const bool parsed = parser.parse(arguments);
    const bool helpAll = parsed && parser.isSet(QStringLiteral("help-all"));
    if (parsed && parser.positionalArguments().isEmpty() && !parser.isSet(help) && !helpAll &&
        !parser.isSet(version))
        return std::nullopt;

    // The parser's help names the program after the application object's first
    // argument: its file name alone reads better than the path it was started by.
    // A core application object needs no display.
    QByteArray program = QFileInfo(arguments.constFirst()).fileName().toLocal8Bit();
    char* coreArgv[] = {program.data(), nullptr};
    int coreArgc = 1;
    QCoreApplication app(coreArgc, coreArgv);
    QCoreApplication::setApplicationVersion(QStringLiteral(BRISVANE_VERSION));
    const QString name = QCoreApplication::applicationName();
    if (!parsed || !parser.positionalArguments().isEmpty()) {
        const QString why = parsed ? QStringLiteral("unexpected argument '%1'")
                                         .arg(parser.positionalArguments().constFirst())
                                   : parser.errorText();
        print(stderr, QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(name, why));
        return usageError;
    }
    if (parser.isSet(help) || helpAll)
        print(stdout, parser.helpText());
    else
        print(stdout, QStringLiteral("%1 %2\n").arg(name, QCoreApplication::applicationVersion()));
    return 0;
}
