#include "XmlPropertyListGuard.h"

#include <QByteArrayView>

#include <vector>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Elements whose content is text up to their own end tag; the library does not nest below them.
bool holdsText(QByteArrayView name) {
    for (const char* leaf : {"key", "string", "integer", "real", "true", "false", "data", "date"}) {
        if (name == leaf)
            return true;
    }
    return false;
}

// The library moves the rest of a piece of text for every entity it replaces in it, which grows with the square
// of the text's length; this bounds the bytes so moved in one list.
constexpr quint64 maximumUnescapeWork = 4'000'000'000;

class Scanner {
public:
    explicit Scanner(QByteArrayView data) : data(data) {}

    bool run(int maximumNesting) {
        std::vector<QByteArrayView> open; // the elements not yet closed, innermost last
        for (;;) {
            skipSpace();
            if (atEnd())
                return true;
            if (data[position] != '<')
                return false;
            if (startsWith("<?")) {
                if (!skipMarkup(2, "?>"))
                    return false;
            } else if (startsWith("<!--")) {
                if (!skipTo(position + 4, "-->"))
                    return false;
            } else if (startsWith("<!DOCTYPE")) {
                // An internal subset has its own markup; property lists only name the public one.
                if (!skipMarkup(9, ">"))
                    return false;
            } else if (startsWith("</")) {
                // Only an end tag that matches is counted, so no end tag the library ignores lowers the count.
                const QByteArrayView name = nameAt(position + 2);
                if (open.empty() || name != open.back() || !skipMarkup(2 + name.size(), ">"))
                    return false;
                open.pop_back();
            } else {
                const QByteArrayView name = nameAt(position + 1);
                if (name.isEmpty() || !skipMarkup(1 + name.size(), ">"))
                    return false;
                if (data[position - 2] == '/')
                    continue; // empty element
                if (holdsText(name)) {
                    if (!skipText(name))
                        return false;
                } else if (open.size() == size_t(maximumNesting)) {
                    return false;
                } else {
                    open.push_back(name);
                }
            }
        }
    }

private:
    QByteArrayView data;
    qsizetype position = 0;
    quint64 unescapeWork = 0;

    // Text between markup, up to `end`, as the library unescapes it piece by piece.
    bool takeText(qsizetype end) {
        const QByteArrayView piece = data.sliced(position, end - position);
        unescapeWork += quint64(piece.count('&')) * quint64(piece.size());
        position = end;
        return unescapeWork <= maximumUnescapeWork;
    }

    bool atEnd() const { return position >= data.size(); }
    bool startsWith(const char* text) const { return data.sliced(position).startsWith(text); }

    QByteArrayView nameAt(qsizetype start) const {
        qsizetype end = start;
        while (end < data.size() && !isSpace(data[end]) && data[end] != '<' && data[end] != '>' && data[end] != '/')
            ++end;
        return data.sliced(start, end - start);
    }

    void skipSpace() {
        while (!atEnd() && isSpace(data[position]))
            ++position;
    }

    // Moves past the first `end` found from `from`; false when there is none.
    bool skipTo(qsizetype from, const char* end) {
        const qsizetype found = data.indexOf(QByteArrayView(end), from);
        if (found < 0)
            return false;
        position = found + qstrlen(end);
        return true;
    }

    // Markup that may quote values. The library skips quoted text while looking for the end and this reading
    // does not, so a quote holding any character that could end or open markup is refused.
    bool skipMarkup(qsizetype prefixLength, const char* end) {
        const qsizetype from = position + prefixLength;
        if (!skipTo(from, end))
            return false;
        const QByteArrayView markup = data.sliced(from, position - from);
        bool quoted = false;
        for (const char c : markup) {
            if (c == '"')
                quoted = !quoted;
            else if (quoted && (c == '<' || c == '>' || c == '?' || c == '[' || c == ']'))
                return false;
            else if (!quoted && (c == '<' || c == '['))
                return false;
        }
        return !quoted;
    }

    // Text, comments and CDATA sections up to the end tag of `name`.
    bool skipText(QByteArrayView name) {
        for (;;) {
            const qsizetype open = data.indexOf('<', position);
            if (open < 0 || !takeText(open))
                return false;
            if (startsWith("<!--")) {
                if (!skipTo(position + 4, "-->"))
                    return false;
            } else if (startsWith("<![CDATA[")) {
                if (!skipTo(position + 9, "]]>"))
                    return false;
            } else if (startsWith("</")) {
                position += 2;
                if (!data.sliced(position).startsWith(name))
                    return false;
                position += name.size();
                skipSpace();
                if (atEnd() || data[position] != '>')
                    return false;
                ++position;
                return true;
            } else {
                return false;
            }
        }
    }
};

} // namespace

bool XmlPropertyListGuard::isBounded(const QByteArray& data, int maximumNesting) {
    if (data.contains('\0'))
        return false;
    return Scanner(data).run(maximumNesting);
}
