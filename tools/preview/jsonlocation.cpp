/*
 * Walks JSON text byte by byte to find where its keys stand and which are written twice in one
 * object. value() hands objects to members() and arrays to items(), which call value() again with
 * a longer JSON pointer; all of them move one shared position forward, and each leaves it just
 * behind what it read. The text has to have parsed before, as the walk does not check the grammar.
 */
#include "jsonlocation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// A walk over text that QJsonDocument has accepted, so it trusts the grammar and only keeps its place.
class KeyWalk
{
public:
    // Keeps a reference, so the text has to outlive the walk.
    explicit KeyWalk(const QByteArray &text) : m_text(text) {}

    // Good for one call per object, like duplicates(): the position is not set back to the start.
    QHash<QString, TextPosition> run()
    {
        value(QString());
        return m_positions;
    }

    QList<DuplicateKey> duplicates()
    {
        value(QString());
        return m_duplicates;
    }

private:
    // Skips white space and shows the next character without taking it. At the end of the text it
    // gives '\0', which matches no JSON character.
    char peek()
    {
        while (m_at < m_text.size() && QByteArrayView(" \t\r\n").contains(m_text.at(m_at)))
            ++m_at;
        return m_at < m_text.size() ? m_text.at(m_at) : '\0';
    }

    QString string()
    {
        const qsizetype begin = m_at++;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        while (m_at < m_text.size() && m_text.at(m_at) != '"')
            m_at += m_text.at(m_at) == '\\' ? 2 : 1;
        ++m_at;
        // The token decoded as JSON decodes it, escapes and all.
        const QByteArray token = '[' + m_text.mid(begin, m_at - begin) + ']';
        return QJsonDocument::fromJson(token).array().first().toString();
    }

    static QString escaped(QString token)
    {
        // The tilde has to go first: "a/b" becomes "a~1b", while the other order would turn it
        // into "a~01b".
        return token.replace(QLatin1Char('~'), QStringLiteral("~0"))
            .replace(QLatin1Char('/'), QStringLiteral("~1"));
    }

    void value(const QString &pointer)
    {
        const char first = peek();
        if (first == '{')
            members(pointer);
        else if (first == '[')
            items(pointer);
        else if (first == '"')
            string();
        else
            while (m_at < m_text.size() && !QByteArrayView(",]} \t\r\n").contains(m_text.at(m_at)))
                ++m_at;
    }

    void members(const QString &pointer)
    {
        struct Writing
        {
            qsizetype keyAt;
            QByteArray value;
        };
        QHash<QString, Writing> written; // in this object only: a section written twice holds its keys anew
        ++m_at;
        while (peek() == '"') {
            const qsizetype keyAt = m_at;
            const QString member = pointer + QLatin1Char('/') + escaped(string());
            // A later writing of the same key replaces the earlier position, so the last one
            // stays.
            m_positions.insert(member, positionOf(m_text, keyAt));
            peek();
            ++m_at; // the colon
            peek();
            const qsizetype valueAt = m_at;
            value(member);
            const Writing writing{keyAt, m_text.mid(valueAt, m_at - valueAt).trimmed()};
            if (const auto earlier = written.constFind(member); earlier != written.constEnd())
                m_duplicates << duplicateOf(member, *earlier, writing);
            // The newest writing becomes the one to compare with: a key written three times gives
            // two entries, first with second and second with third.
            written.insert(member, writing);
            if (peek() == ',')
                ++m_at;
        }
        peek();
        ++m_at;
    }

    template <typename Writing>
    DuplicateKey duplicateOf(const QString &member, const Writing &first, const Writing &last) const
    {
        auto parsed = [](const QByteArray &value) {
            return QJsonDocument::fromJson('[' + value + ']').array().first();
        };
        auto oneLine = [](const QByteArray &value) { return QString::fromUtf8(value).simplified(); };
        // The shown values are the text with its white space collapsed, but equality is judged on
        // the parsed values, so spacing and the order of members do not count as a difference.
        return {member,
                positionOf(m_text, first.keyAt),
                positionOf(m_text, last.keyAt),
                oneLine(first.value),
                oneLine(last.value),
                parsed(first.value) == parsed(last.value)};
    }

    void items(const QString &pointer)
    {
        ++m_at;
        // The test for the end of the text stops the loop where no bracket follows.
        for (int index = 0; peek() != ']' && m_at < m_text.size(); ++index) {
            value(pointer + QLatin1Char('/') + QString::number(index));
            if (peek() == ',')
                ++m_at;
        }
        ++m_at;
    }

    const QByteArray &m_text;
    qsizetype m_at = 0;
    QHash<QString, TextPosition> m_positions;
    QList<DuplicateKey> m_duplicates;
};

} // namespace

TextPosition positionOf(const QByteArray &text, qsizetype offset)
{
    const QByteArray before = text.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return {int(before.count('\n')) + 1, int(QString::fromUtf8(before.mid(lineStart)).size()) + 1};
}

QHash<QString, TextPosition> keyPositions(const QByteArray &text)
{
    return KeyWalk(text).run();
}

QList<DuplicateKey> duplicateKeys(const QByteArray &text)
{
    return KeyWalk(text).duplicates();
}
