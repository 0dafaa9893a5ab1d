#pragma once

// The representations qv_hostile_owner offers in its "formats" mode, for the owner and
// for the tests that check what was kept of them: format k (from 1) is sent in pieces,
// each piece headed by its format and number, so that a piece lost, taken twice or taken
// from another format shows.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

inline constexpr size_t kFormatPieceBytes = 256 * 1024;

inline std::string formatTarget(int k)
{
    return "application/x-qv-format-" + std::to_string(k);
}

// Piece `index` of format k, `bytes` long (the last piece of a format may be shorter).
inline std::string formatPiece(int k, size_t index, size_t bytes)
{
    std::string piece(bytes, char('a' + (k * 7 + index) % 26));
    char head[48];
    const int n = std::snprintf(head, sizeof head, "format %d piece %zu\n", k, index);
    piece.replace(0, std::min(bytes, size_t(n)), head, std::min(bytes, size_t(n)));
    return piece;
}

// The whole of format k, `size` bytes.
inline std::string formatBytes(int k, size_t size)
{
    std::string all;
    all.reserve(size);
    for (size_t index = 0; all.size() < size; ++index)
        all += formatPiece(k, index, std::min(kFormatPieceBytes, size - all.size()));
    return all;
}
