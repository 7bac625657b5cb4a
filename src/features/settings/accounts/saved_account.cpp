#include "features/settings/accounts/saved_account.h"

#include "core/json_read/json_read.h"

#include <QRegularExpression>

namespace {

// The first character as a person sees it: a letter outside the basic plane is two code units.
QString firstCharacter(const QString& word) {
    const qsizetype length = word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate() ? 2 : 1;
    return word.left(length);
}

} // namespace

SavedAccount SavedAccount::fromJson(const QJsonObject& json) {
    return {asStr(json.value(u"username")), asStr(json.value(u"name"))};
}

QString SavedAccount::initials() const {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    if (words.size() == 1)
        return firstCharacter(words.first()).toUpper();
    return (firstCharacter(words.first()) + firstCharacter(words.last())).toUpper();
}
