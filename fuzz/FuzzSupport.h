#pragma once

// What the fuzz targets share: the Qt application some classes need, a
// reader that cuts the fuzzer's bytes into the parts a target feeds to the
// code (chunk sizes, choices, texts), and the check that ends the run when a
// promise of the code under test does not hold. A failed check aborts, so
// libFuzzer keeps the input as a crash and the replay test fails on it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

// A QCoreApplication (created once, never destroyed) for the classes that
// need one (timers, sockets, image plug-ins), with the XDG folders pointing
// into a temporary folder of the run. LLVMFuzzerInitialize (defined with
// these helpers, so in every target) calls it before the first input.
void ensureApplication();

// Aborts with the message when the condition does not hold.
void check(bool condition, const char* what, const QString& detail = QString());

// Reads the input front to back; past the end every read gives zeros or
// empty parts, so a target never has to count bytes itself.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) { }

    bool atEnd() const { return m_position >= m_size; }
    quint8 byte();
    bool flag() { return byte() & 1; }
    // A number in [0, count) from one byte (count at most 256).
    int choice(int count) { return count > 0 ? byte() % count : 0; }
    // The bytes up to the next separator (taken, not returned), or the rest.
    QByteArray part(char separator);
    QByteArray rest();

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// The connection descriptions a number is converted for: a line in Berlin,
// one in Munich whose prefixes include the outside-line digit, and one in
// New York.
constexpr int kLineDescriptions = 3;
const QVariantMap& lineDescription(int which);

// Dial characters with at most a leading "+" (or nothing).
bool isNumber(const QString& text);

// The bytes cut into pieces of 1 to maxChunk bytes, the sizes drawn from
// the seed: the same bytes as a network or a serial line may deliver them.
QList<QByteArray> chunks(const QByteArray& bytes, quint32 seed, int maxChunk);

} // namespace Fuzz
