#pragma once

#include <QString>

#include <zip.h>

#include <memory>

// Owners of libzip's handles and the texts of its errors, shared by every
// unit that reads or writes archives.

struct TZipDiscard
{
    void operator()(zip_t *za) const { zip_discard(za); }
};
// An archive that is discarded unless release() follows a successful
// zip_close().
using TZipPtr = std::unique_ptr<zip_t, TZipDiscard>;

struct TZipFileClose
{
    void operator()(zip_file_t *zf) const { zip_fclose(zf); }
};
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileClose>;

struct TZipSourceFree
{
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};
// A source that is freed unless release() follows the opening of an archive
// on it, which then owns it.
using TZipSourcePtr = std::unique_ptr<zip_source_t, TZipSourceFree>;

// A zip_error_t that is released whatever happens.
struct TZipError
{
    TZipError() { zip_error_init(&err); }
    ~TZipError() { zip_error_fini(&err); }
    TZipError(const TZipError &) = delete;
    TZipError &operator=(const TZipError &) = delete;

    zip_error_t err;
};

// libzip's errors in Russian, as every other message of the program: the
// text of the error's code, and after ": " the system's text of the errno or
// the zlib code libzip keeps beside some of them (a read that failed, data
// that does not inflate), where it keeps one. A code this table does not know
// (from a newer libzip) is named by its number.
QString ZipErrorText(zip_error_t *err);
QString ZipErrorText(zip_t *za);
// The text of an error known by its code alone (zip_open, zip_fclose): no
// system text, since errno may by then tell of another call.
QString ZipErrorCodeText(int code);
