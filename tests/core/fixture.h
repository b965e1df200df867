/*
 * Points the program path at a new temporary folder before each test and resets the records, then
 * clears the path after it; the helpers write, read and test files by bare name inside that
 * folder. A failed folder creation stops SetUp before the path is set.
 */
#pragma once
// A clean board for one test: empty records, a set clock and a fresh program
// folder in a temporary directory.
#include "uClock.h"
#include "uKTXL.h"
#include "uVABase.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class BoardFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetAppPath(dir.path());
        ResetRecords();
    }
    void TearDown() override { SetAppPath(QString()); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const char* name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const char* name) const
    {
        QFile f(path(name));
        // An absent or unreadable file reads as an empty array, the same as an empty file; use
        // exists() to tell them apart.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const char* name) const { return QFile::exists(path(name)); }

    QTemporaryDir dir;
    TClockOverride clock{EncodeDateTime(2024, 3, 4, 10, 0, 0)};
};

inline QByteArray bytesOf(const void* p, std::size_t n)
{
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n));
}
