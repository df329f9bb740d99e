/*
 * Orders trace keys as text, raises the lists' index error and hands out their generation numbers.
 */
#include "trace/TraceRecords.h"

#include <atomic>

namespace {
std::string KeyText(const Variant& v) { return v.isNullOrEmpty() ? std::string() : v.displayText(); }
unsigned char FoldAZ(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }
}  // namespace

int CompareTraceKeyText(const Variant& a, const Variant& b)
{
    const std::string x = KeyText(a), y = KeyText(b);
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared unsigned and in upper case: a (65 after folding) sorts before _ (95), and bytes
        // above 127 sort after ASCII.
        const unsigned char cx = FoldAZ(static_cast<unsigned char>(x[i]));
        const unsigned char cy = FoldAZ(static_cast<unsigned char>(y[i]));
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

void RaiseTraceIndexError(int index, int count)
{
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ").  List has " +
                            std::to_string(count) + " items");
}

uint64_t NextTraceListGeneration()
{
    // One atomic counter serves every list type, so lists made on different threads get different
    // numbers; the first is 1.
    static std::atomic<uint64_t> generations{0};
    return ++generations;
}
