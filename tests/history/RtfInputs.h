#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <random>

namespace qvtest {

// `count` documents that open as RTF and go on with up to 400 bytes drawn at random from
// `alphabet`: readers of RTF from other programs must survive whatever follows.
inline QList<QByteArray> randomRtf(std::mt19937::result_type seed, QByteArrayView alphabet, int count = 300)
{
    std::mt19937 rng(seed);
    QList<QByteArray> out;
    for (int n = 0; n < count; ++n) {
        QByteArray b("{\\rtf1 ");
        const int len = int(rng() % 400);
        for (int i = 0; i < len; ++i)
            b.append(alphabet[qsizetype(rng() % std::size_t(alphabet.size()))]);
        out << b;
    }
    return out;
}

} // namespace qvtest
