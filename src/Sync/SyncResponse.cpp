/*
 * Builds complete HTTP replies as byte arrays, ready to be written to a connection. Each named
 * function picks a status and a JSON body and leaves the framing to build(), so a change to the
 * common headers there reaches all replies. Nothing is kept between calls.
 */
#include "Sync/SyncResponse.h"

namespace tallowpin::SyncResponse {

QByteArray build(QByteArrayView status, QByteArrayView body, QByteArrayView extraHeader)
{
    QByteArray out;
    // Room for the status line and headers on top of the body, to spare regrowing; a longer reply
    // still fits, as append() grows the array.
    out.reserve(256 + body.size());
    out.append("HTTP/1.1 ").append(status).append("\r\n");
    out.append("Content-Type: application/json\r\n");
    // Counts bytes, not characters, and must match the body exactly, since the peer reads that
    // many.
    out.append("Content-Length: ").append(QByteArray::number(body.size())).append("\r\n");
    out.append("Access-Control-Allow-Origin: *\r\n");
    out.append("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n");
    out.append("Access-Control-Allow-Headers: Content-Type\r\n");
    out.append("Connection: close\r\n");
    // The extra header comes without its line end, which is added here; an empty one must add
    // nothing, because a blank line ends the headers.
    if (!extraHeader.isEmpty())
        out.append(extraHeader).append("\r\n");
    out.append("\r\n");
    out.append(body);
    return out;
}

QByteArray ping(bool wantsSync)
{
    return build("200 OK",
                 wantsSync ? QByteArrayView(R"({"ok":true,"app":"Tallowpin","wantsSync":true})")
                           : QByteArrayView(R"({"ok":true,"app":"Tallowpin","wantsSync":false})"));
}

QByteArray preflight()
{
    return build("204 No Content", {});
}

QByteArray notFound()
{
    return build("404 Not Found", R"({"ok":false})");
}

QByteArray badJson()
{
    return build("400 Bad Request", R"({"ok":false,"error":"bad json"})");
}

QByteArray ingested(const IngestResult& result)
{
    // Put together by hand, which needs no escaping as only numbers go in: 3, 1 and 0 give
    // {"ok":true,"inserted":3,"updated":1,"removed":0}.
    const QByteArray body = R"({"ok":true,"inserted":)" + QByteArray::number(result.inserted) + R"(,"updated":)"
        + QByteArray::number(result.updated) + R"(,"removed":)" + QByteArray::number(result.removed) + "}";
    return build("200 OK", body);
}

QByteArray forbidden()
{
    return build("403 Forbidden", R"({"ok":false})");
}

QByteArray storeFailed()
{
    // Also sent when the ingest handler throws or its future is cancelled, unless the library is
    // read-only.
    return build("500 Internal Server Error", R"({"ok":false,"error":"store failed"})");
}

QByteArray tooLarge()
{
    return build("413 Payload Too Large", R"({"ok":false,"error":"too large"})");
}

QByteArray busy()
{
    return build("503 Service Unavailable", R"({"ok":false,"error":"busy"})", "Retry-After: 1");
}

QByteArray libraryReadOnly()
{
    return build(
        "503 Service Unavailable",
        R"({"ok":false,"error":"library read-only","message":"The Tallowpin library file is damaged and )"
        R"(read-only until it is repaired. Your bookmarks were not saved; keep them and send them again later."})",
        "Retry-After: 300");
}

QByteArray timedOut()
{
    return build("408 Request Timeout", R"({"ok":false,"error":"timeout"})");
}

}   // namespace tallowpin::SyncResponse
