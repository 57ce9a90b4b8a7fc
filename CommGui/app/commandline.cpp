#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <cstdio>

#include "qttranslations.h"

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

// Qt's own texts of the parser follow the locale once its translations are
// loaded; the program's own follow the same language.
bool inChinese() {
    const QStringList languages = QLocale().uiLanguages();
    return !languages.isEmpty() && QLocale(languages.constFirst()).language() == QLocale::Chinese;
}

void addOptions(QCommandLineParser& parser, bool chinese) {
    parser.setApplicationDescription(
        chinese ? QStringLiteral("在 Quorvel 课程的每个课件上发布一条活动。\n"
                                 "不带选项时打开窗口，在当前文件夹中工作。")
                : QStringLiteral("Posts one activity on every cell of a Quorvel course.\n"
                                 "Without an option it opens its window, which works in the "
                                 "current folder."));
    // Qt's options are single-dash words (-style fusion).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const QtOption& qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Whether the arguments ask for the window: no option of the program's own
// and no argument.
bool opensWindow(const QStringList& arguments) {
    QCommandLineParser parser;
    addOptions(parser, false);
    return parser.parse(arguments) && parser.positionalArguments().isEmpty() &&
           !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
           !parser.isSet(QStringLiteral("version"));
}

void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

}  // namespace

std::optional<int> handleCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    if (opensWindow(arguments)) return std::nullopt;

    // The parser's help names the program after the application object's first
    // argument: its file name alone reads better than the path it was started by.
    // A core application object needs no display.
    QByteArray program = QFileInfo(arguments.constFirst()).fileName().toLocal8Bit();
    char* coreArgv[] = {program.data(), nullptr};
    int coreArgc = 1;
    QCoreApplication app(coreArgc, coreArgv);
    QCoreApplication::setApplicationVersion(QStringLiteral(BRISVANE_VERSION));
    // Before the parser is filled: it translates its texts as they are added.
    loadQtTranslations(app);
    const bool chinese = inChinese();
    QCommandLineParser parser;
    addOptions(parser, chinese);
    const bool parsed = parser.parse(arguments);
    const QString name = QCoreApplication::applicationName();
    if (!parsed || !parser.positionalArguments().isEmpty()) {
        const QString extra = parsed ? parser.positionalArguments().constFirst() : QString();
        const QString why = !parsed   ? parser.errorText()
                            : chinese ? QStringLiteral("多余的参数“%1”").arg(extra)
                                      : QStringLiteral("unexpected argument '%1'").arg(extra);
        print(stderr, (chinese ? QStringLiteral("%1：%2\n请用“%1 --help”查看用法。\n")
                               : QStringLiteral("%1: %2\nTry '%1 --help'.\n"))
                          .arg(name, why));
        return usageError;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        print(stdout, parser.helpText());
    else
        print(stdout, QStringLiteral("%1 %2\n").arg(name, QCoreApplication::applicationVersion()));
    return 0;
}
