/*
 * Makes an XML document in memory and writes it to disk as a separate second step. An empty byte
 * array is the sign of failure between the two: writeControllerFile() then logs and returns before
 * it touches the file, so a document that could not be made never replaces an existing one.
 */
#include "controllers/mapping/ControllerFileWriter.h"

#include "os/file/AtomicFileWriter.h"
#include "os/file/LogFile.h"

#include <QString>

#include <memory>

namespace os::mapping
{

namespace
{

struct BufferDeleter
{
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

} // namespace

QByteArray controllerDocumentBytes(const std::function<void(xmlTextWriter*)>& body, const char* encoding)
{
    // Declared before the writer and released after it, because freeing the writer still flushes
    // into this buffer.
    const std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
    if (buffer == nullptr) {
        debugMessage("", "Error creating the xml buffer");
        return {};
    }
    xmlTextWriter* writer = xmlNewTextWriterMemory(buffer.get(), 0);
    if (writer == nullptr) {
        debugMessage("", "Error creating the xml writer");
        return {};
    }
    xmlTextWriterSetIndent(writer, 1);
    // Characters that ISO-8859-1 cannot hold leave the encoder as character references.
    if (xmlTextWriterStartDocument(writer, nullptr, encoding, nullptr) < 0) {
        debugMessage("", "Error at xmlTextWriterStartDocument");
        xmlFreeTextWriter(writer);
        return {};
    }
    body(writer);
    // The result is kept instead of returned at once, since the writer must be freed in either
    // case.
    const bool complete = xmlTextWriterEndDocument(writer) >= 0;
    xmlFreeTextWriter(writer); // flushes into the buffer
    if (!complete)
        return {};
    // QByteArray copies the bytes, so they outlive the buffer.
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

bool writeControllerFile(const String& path, const QByteArray& bytes, const char* what)
{
    if (bytes.isEmpty()) {
        log_message("", "%s %s was not written: the document could not be made", what, path.c_str());
        return false;
    }
    QString why;
    if (!os::file::writeFileAtomically(QString::fromUtf8(path.c_str()), bytes, &why)) {
        log_message("", "%s %s was not written: %s", what, path.c_str(), why.toUtf8().constData());
        return false;
    }
    return true;
}

} // namespace os::mapping
