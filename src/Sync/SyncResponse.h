#pragma once

#include "Models/IngestResult.h"

#include <QByteArray>
#include <QByteArrayView>

// The endpoint's replies, byte for byte: the status line, always the same seven headers (and, on a reply
// that asks the peer to come back later, Retry-After), the body.
namespace tallowpin::SyncResponse {

QByteArray build(QByteArrayView status, QByteArrayView body, QByteArrayView extraHeader = {});

QByteArray ping(bool wantsSync);                   // 200, {"ok":true,"app":"Tallowpin","wantsSync":…}
QByteArray preflight();                            // 204, no body
QByteArray notFound();                             // 404, {"ok":false}
QByteArray badJson();                              // 400, {"ok":false,"error":"bad json"}
QByteArray ingested(const IngestResult& result);   // 200, {"ok":true,"inserted":…,"updated":…,"removed":…}
QByteArray forbidden();                            // 403, {"ok":false}
QByteArray storeFailed();                          // 500, {"ok":false,"error":"store failed"}
QByteArray tooLarge();                             // 413, {"ok":false,"error":"too large"}
QByteArray busy();                                 // 503 with Retry-After: 1, {"ok":false,"error":"busy"}
// 503 with Retry-After: 300: the library is read-only (its file was found damaged), so the extension keeps
// the posts and sends them again later; {"ok":false,"error":"library read-only","message":…} with a text
// to show.
QByteArray libraryReadOnly();
QByteArray timedOut();   // 408, {"ok":false,"error":"timeout"}

}   // namespace tallowpin::SyncResponse
