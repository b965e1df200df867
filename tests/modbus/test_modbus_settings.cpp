// The [modbus] section of andon.ini, and the inputs in an answer's bytes.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

#include "acquisition/modbus_link.h"
#include "records/modbus_settings.h"

namespace {
using namespace andon;

// Writes a throwaway andon.ini with an [mqtt] section ahead of the given [modbus] lines and parses
// it. The file is read before the function returns, while the temporary folder still exists; the
// folder goes when `dir` is destroyed at return.
ModbusSettings settingsFrom(const QByteArray& section)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("andon.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The [mqtt] section has a host too. The first check below, a [modbus] section with a port but
    // no host, stays disabled only if that other section's host is ignored.
    f.write("[mqtt]\r\nhost=broker\r\n[modbus]\r\n" + section);
    f.close();
    return loadModbusSettings(path);
}

TEST(ModbusSettings, NoHostMeansNoModbusAndValidValuesAreTaken)
{
    // A [modbus] section without a host, or no file at all, turns Modbus off rather than failing.
    EXPECT_FALSE(settingsFrom("port=503\r\n").enabled());
    EXPECT_FALSE(loadModbusSettings(QStringLiteral("/no/such/andon.ini")).enabled());

    // The spaces around the host are trimmed. Every other key is missing, so each takes its
    // default, and no warning is raised for a key that is simply absent.
    const ModbusSettings d = settingsFrom("host= io-1 \r\n");
    EXPECT_TRUE(d.enabled());
    EXPECT_EQ(d.endpoint(), QStringLiteral("io-1:502"));
    EXPECT_EQ(d.unit, 1);
    EXPECT_EQ(d.function, ModbusFunction::DiscreteInputs);
    EXPECT_EQ(d.address, 0);
    EXPECT_EQ(d.inputs, 16);
    EXPECT_EQ(d.pollMs, 100);
    EXPECT_TRUE(d.warnings.isEmpty());

    const ModbusSettings m = settingsFrom("host=10.0.0.5\r\nport=1502\r\nunit=17\r\nfunction=Holding_Registers\r\n"
                                          "address=100\r\ninputs=48\r\npoll_ms=50\r\n");
    EXPECT_EQ(m.endpoint(), QStringLiteral("10.0.0.5:1502"));
    EXPECT_EQ(m.unit, 17);
    EXPECT_EQ(m.function, ModbusFunction::HoldingRegisters);
    EXPECT_EQ(m.address, 100);
    EXPECT_EQ(m.inputs, 48);
    // Registers carry 16 inputs each, so 48 inputs need 48 / 16 = 3 registers. Coils and discrete
    // inputs carry one bit each, so 64 inputs read 64.
    EXPECT_EQ(m.readCount(), 3); // registers of 16 inputs
    EXPECT_EQ(m.pollMs, 50);
    EXPECT_TRUE(m.warnings.isEmpty()) << m.warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(settingsFrom("host=a\r\nfunction=coils\r\ninputs=64\r\n").readCount(), 64);
}

// A bad value is a warning and never an error: Modbus stays on, and the value is replaced by its
// default.
TEST(ModbusSettings, AnUnusableValueIsNamedAndItsDefaultTaken)
{
    struct Case {
        const char* line;
        const char* warning;
    };
    // clang-format off
    const Case cases[] = {
        {"port=0",                  "andon.ini [modbus]: niewłaściwe port=0 (dozwolone 1..65535), przyjęto 502"},
        {"port=http",               "andon.ini [modbus]: niewłaściwe port=http (dozwolone 1..65535), przyjęto 502"},
        {"unit=256",                "andon.ini [modbus]: niewłaściwe unit=256 (dozwolone 0..255), przyjęto 1"},
        {"function=input_registers","andon.ini [modbus]: niewłaściwe function=input_registers (dozwolone discrete_inputs, coils, holding_registers), przyjęto discrete_inputs"},
        {"address=-1",              "andon.ini [modbus]: niewłaściwe address=-1 (dozwolone 0..65535), przyjęto 0"},
        {"address=65530",           "andon.ini [modbus]: niewłaściwe address=65530 (ostatnie wejście poza adresem 65535), przyjęto 0"},
        {"inputs=20",               "andon.ini [modbus]: niewłaściwe inputs=20 (dozwolone 16, 32, 48, 64), przyjęto 16"},
        {"inputs=128",              "andon.ini [modbus]: niewłaściwe inputs=128 (dozwolone 16, 32, 48, 64), przyjęto 16"},
        {"poll_ms=5",               "andon.ini [modbus]: niewłaściwe poll_ms=5 (dozwolone 10..60000), przyjęto 100"},
    };
    // clang-format on
    const ModbusSettings defaults = settingsFrom("host=io\r\n");
    // Each case adds one bad line after the host, so there must be exactly one warning. Every
    // field must still equal a defaults-only load: the bad field because it fell back, the others
    // because they were never given.
    for (const Case& c : cases) {
        const ModbusSettings m = settingsFrom(QByteArray("host=io\r\n") + c.line + "\r\n");
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(m.enabled());
        ASSERT_EQ(m.warnings.size(), 1);
        EXPECT_EQ(m.warnings[0], QString::fromUtf8(c.warning));
        EXPECT_EQ(m.port, defaults.port);
        EXPECT_EQ(m.unit, defaults.unit);
        EXPECT_EQ(m.function, defaults.function);
        // The address=65530 case is refused because, with the default 16 inputs, the last input
        // would sit at 65530 + 15 = 65545, beyond 65535.
        EXPECT_EQ(m.address, defaults.address);
        EXPECT_EQ(m.inputs, defaults.inputs);
        EXPECT_EQ(m.pollMs, defaults.pollMs);
    }
}

// Bytes come LSB-first within each byte for bit functions. For 16 inputs, {2, 0x01, 0x80} sets bit
// 0 (input 1) and bit 15 (input 16), giving 0x8001. Registers put the high byte first, so {2,
// 0x80, 0x01} also gives 0x8001.
TEST(ModbusDecode, BitsAndRegistersInOrderAndShortAnswersRefused)
{
    struct Case {
        ModbusFunction function;
        int inputs;
        // The first byte is the answer's byte count, and it is checked against both the bytes that
        // came and the bytes the inputs need.
        std::vector<uint8_t> data; // byte count first
        bool ok;
        uint64_t bits;
    };
    const auto bitsF = ModbusFunction::DiscreteInputs;
    const auto regs = ModbusFunction::HoldingRegisters;
    // clang-format off
    const Case cases[] = {
        {bitsF, 16, {2, 0x01, 0x80},                              true,  0x8001},
        {bitsF, 32, {4, 0x01, 0x00, 0x00, 0x80},                  true,  0x80000001},
        {bitsF, 64, {8, 1, 0, 0, 0, 0, 0, 0, 0x80},               true,  0x8000000000000001ull},
        {bitsF, 16, {1, 0xFF},                                    false, 0},  // one byte for 16 bits
        {bitsF, 16, {2, 0xFF},                                    false, 0},  // count says 2, one came
        {bitsF, 16, {},                                           false, 0},
        // A register's high byte first; bit 0 of register 0 is input 1.
        {regs,  16, {2, 0x80, 0x01},                              true,  0x8001},
        {regs,  32, {4, 0x00, 0x01, 0x12, 0x34},                  true,  0x12340001},
        {regs,  32, {2, 0x00, 0x01},                              false, 0},  // one register of two
        // More than asked for is read as far as needed.
        {bitsF, 16, {3, 0x02, 0x00, 0xFF},                        true,  0x0002},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inputs " << c.inputs << " bytes " << c.data.size());
        // A sentinel value. It is compared only when decoding is accepted, so a refused answer may
        // leave it as it likes.
        uint64_t bits = 0xDEAD;
        // The empty case passes a size of 0 and must be refused, like any answer shorter than the
        // inputs need.
        EXPECT_EQ(decodeModbusInputs(c.function, c.data.data(), static_cast<int>(c.data.size()), c.inputs, bits), c.ok);
        if (c.ok) {
            EXPECT_EQ(bits, c.bits);
        }
    }
}

} // namespace
