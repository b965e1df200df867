/*
 * Gives each test a fresh temporary directory as the program's folder and a clock fixed at a set
 * date. SetUp points the app folder at the directory and TearDown clears it, so files written or
 * read through path land only there.
 */
#pragma once
// A clean program folder for one test: a temporary directory, a set clock,
// and helpers to write and read the files in it.
#include "support/app_folder.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class BoardFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        andon::setAppFolder(dir.path());
    }
    void TearDown() override { andon::setAppFolder(QString()); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const char* name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        // A failed open ends only this helper, not the calling test, which goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const char* name) const
    {
        QFile f(path(name));
        // A missing or unreadable file reads as an empty array, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const char* name) const { return QFile::exists(path(name)); }

    QTemporaryDir dir;
    andon::ClockOverride clock{andon::encodeDateTime(2024, 3, 4, 10, 0, 0)};
};

inline QByteArray bytesOf(const void* p, std::size_t n)
{
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n));
}
