// Code page 1250. Stored bytes of any value survive bytes -> text -> bytes;
// any typed text (UTF-8, or UTF-16 with broken surrogates) converts to one
// byte per character, all of them in the code page, and fits a stored field.
#include "fuzz/fuzz_support.h"

#include "support/cp1250.h"
#include "records/records.h"

#include <QList>
#include <QString>

#include <cstring>
#include <vector>

namespace {
using namespace andon;

void checkTyped(const QString& text)
{
    const QByteArray out = toCp1250(text);
    FUZZ_CHECK(out.size() == text.normalized(QString::NormalizationForm_C).toUcs4().size());
    // What came out is all code page 1250: a second round changes nothing.
    FUZZ_CHECK(toCp1250(fromCp1250(out)) == out);
    StoredString<10> field{};
    field.set(text);
    FUZZ_CHECK(field.length <= 10);
    FUZZ_CHECK(field.get() == fromCp1250(out.left(10)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = fromCp1250(bytes);
    FUZZ_CHECK(text.size() == bytes.size());
    FUZZ_CHECK(toCp1250(text) == bytes);

    checkTyped(QString::fromUtf8(bytes));
    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    checkTyped(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())));
    return 0;
}
