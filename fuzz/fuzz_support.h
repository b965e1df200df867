#pragma once
// What the harnesses share: a scratch program folder for the files the
// loaders read, a set clock, and a check that stops the run so that libFuzzer
// keeps the input that broke a promise.
#include <QString>

#include <cstddef>
#include <cstdint>

namespace andon::fuzz {

// The program folder of this process: a fresh directory, on a memory file
// system where there is one (the loaders write and sync files on every
// input), removed at exit. Set as the app folder on first use.
const QString& scratchFolder();
// Writes `size` bytes as file `name` of the scratch folder.
void writeFile(const QString& name, const uint8_t* data, std::size_t size);
void removeFile(const QString& name);
QByteArray readFile(const QString& name);

// A manual clock installed for the whole process, set to `dt`.
void setTime(double dt);
void advanceMs(double ms);

[[noreturn]] void fail(const char* file, int line, const char* what);

} // namespace andon::fuzz

#define FUZZ_CHECK(cond) ((cond) ? void(0) : ::andon::fuzz::fail(__FILE__, __LINE__, #cond))
