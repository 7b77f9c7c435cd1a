/*
 * Gives an event's enumerator name, so renaming one changes the wire.
 */
#include "web_socket_event.h"

#include <QMetaEnum>

QString wireName(WebSocketEvent event) {
    return QString::fromLatin1(QMetaEnum::fromType<WebSocketEvent>().valueToKey(int(event)));
}
