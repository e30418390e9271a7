/*
 * Pulls the picture-taking options out of an argument list in place, leaving every other word for
 * the ordinary command-line parser. takeValue accepts both the "--name value" and "--name=value"
 * forms and removes the words it consumes. take checks each value and stores it in GuiOptions.
 * screenshotFile turns the one picture path into one file per window size.
 */
#include "gui_options.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Returns false only when the option is the last word with no value after it; *matched says
// whether word i was this option, and after a match the consumed words are gone, so i already
// points at the next unread word.
bool takeValue(QStringList& args, qsizetype& i, const QString& name, QString* value, bool* matched) {
    const QString& arg = args.at(i);
    *matched = false;
    if (arg == name) {
        *matched = true;
        if (i + 1 >= args.size())
            return false;
        *value = args.at(i + 1);
        args.remove(i, 2);
        return true;
    }
    // "--window-size=800x600" gives "800x600"; an empty "--screenshot=" still matches, and take
    // rejects its empty value.
    if (arg.startsWith(name + QLatin1Char('='))) {
        *matched = true;
        *value = arg.mid(name.size() + 1);
        args.remove(i, 1);
        return true;
    }
    return true;
}

} // namespace

// i moves on only when no option matched, because a match removes words and the next word slides
// into position i.
bool GuiOptions::take(QStringList& args, GuiOptions& options, QString* error) {
    // Each side needs 2 to 5 digits: "10x10" and "99999x99999" pass, "5x5" does not.
    static const QRegularExpression sizePattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
    qsizetype i = 0;
    while (i < args.size()) {
        QString value;
        bool matched = false;
        for (const QString& name :
             {QStringLiteral("--screenshot"), QStringLiteral("--window-size"),
              QStringLiteral("--screenshot-delay"), QStringLiteral("--screenshot-open")}) {
            if (!takeValue(args, i, name, &value, &matched)) {
                *error = QStringLiteral("option ") + name + QStringLiteral(" needs a value");
                return false;
            }
            if (!matched)
                continue;
            // Set as soon as a name matches, even if its value is then rejected.
            options.given = true;
            if (value.isEmpty()) {
                *error = QStringLiteral("option ") + name + QStringLiteral(" needs a value");
                return false;
            }
            if (name == QLatin1String("--screenshot")) {
                // Resolved against the current working folder now, so the later save does not
                // depend on it.
                options.screenshotPath = QFileInfo(value).absoluteFilePath();
            } else if (name == QLatin1String("--screenshot-open")) {
                if (value != QLatin1String("exit") && value != QLatin1String("link") &&
                    value != QLatin1String("notice")) {
                    *error = QStringLiteral("--screenshot-open takes exit, link or notice, not ") + value;
                    return false;
                }
                options.screenshotOpen = value;
            } else if (name == QLatin1String("--window-size")) {
                // A repeated --window-size replaces the earlier list rather than adding to it.
                options.windowSizes.clear();
                // Parts are trimmed, so "800x600, 1024x768" gives two sizes.
                for (const QString& part : value.split(QLatin1Char(','))) {
                    const auto m = sizePattern.match(part.trimmed());
                    if (!m.hasMatch()) {
                        *error = QStringLiteral("--window-size needs WIDTHxHEIGHT, not ") + part;
                        return false;
                    }
                    options.windowSizes.append(QSize(m.captured(1).toInt(), m.captured(2).toInt()));
                }
            } else {
                // The remaining name is --screenshot-delay; 0 to 600000 ms, up to ten minutes, is
                // accepted.
                bool ok = false;
                const int ms = value.toInt(&ok);
                if (!ok || ms < 0 || ms > 600000) {
                    *error = QStringLiteral("--screenshot-delay needs milliseconds, not ") + value;
                    return false;
                }
                options.screenshotDelayMs = ms;
            }
            // After a match the name loop restarts from the same i, so the next word is checked
            // against every name again.
            break;
        }
        if (!matched)
            ++i;
    }
    return true;
}

// With several sizes, "/tmp/shot.png" becomes "/tmp/shot-800x600.png" for 800x600; "/tmp/shot"
// with no extension also gets ".png", and "a.b.png" keeps "a.b" as its base.
QString GuiOptions::screenshotFile(const QSize& size) const {
    if (windowSizes.size() <= 1)
        return screenshotPath;
    const QFileInfo info(screenshotPath);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') +
           QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) +
           QLatin1Char('.') + suffix;
}
