/*
 * Turns a list of entries into a zip on disk through libzip, or into bytes by way of a temporary
 * file. Entries are only queued while the loop runs; the file is written at the final close, so a
 * refused entry discards the whole archive.
 */
#include "support/zip_builder.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

bool writeZip(const QString& path, const QList<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        qWarning("zip_open failed: %d", error);
        return false;
    }
    QList<QByteArray> kept; // libzip reads the buffers at zip_close
    kept.reserve(entries.size());
    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (entry.folder) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            kept.append(entry.data);
            zip_source_t* source =
                zip_source_buffer(archive, kept.last().constData(), zip_uint64_t(kept.last().size()), 0);
            index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            // A successful add hands the source to the archive, so it is freed here only after a
            // refusal.
            if (index < 0 && source)
                zip_source_free(source);
        }
        if (index < 0) {
            qWarning("zip entry %s refused: %s", name.constData(), zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
        // The Unix mode sits in the upper 16 bits, with the regular-file type added: 0644 becomes
        // 0100644, stored as 0x81A40000.
        if (entry.mode != 0 &&
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0100000u | zip_uint32_t(entry.mode)) << 16) != 0) {
            zip_discard(archive);
            return false;
        }
        // Runs after the mode step, so a link's attributes replace any mode set there.
        if (entry.symlink && zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                              0120777u << 16) != 0) {
            zip_discard(archive);
            return false;
        }
    }
    // A failed close leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        qWarning("zip_close failed: %s", zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    return true;
}

QByteArray zipBytes(const QList<ZipEntry>& entries) {
    // Deleted with its contents on return, after the bytes are in memory.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.zip"));
    if (!writeZip(path, entries))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
