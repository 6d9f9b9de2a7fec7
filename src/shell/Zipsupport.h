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

inline QString ZipErrorText(zip_error_t *err)
{
    return QString::fromLocal8Bit(zip_error_strerror(err));
}

inline QString ZipErrorText(zip_t *za)
{
    return ZipErrorText(zip_get_error(za));
}

inline QString ZipErrorCodeText(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const QString text = ZipErrorText(&err);
    zip_error_fini(&err);
    return text;
}
