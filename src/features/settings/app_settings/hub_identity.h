#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// How this computer presents itself as the print hub: its fingerprint and its best LAN address.

// A 4-character code from the host name (trimmed, lower-cased), the same on every run for the same
// name. An empty name gives a random code, different on every call.
QString fingerprintOf(const QString& hostName);
// The fingerprint of this computer's host name.
QString mintFingerprint();

// The host name as the system reports it; "Counter computer" when it cannot be read.
QString defaultHubLabel();

// This computer's best private IPv4 address (wired or Wi-Fi before anything else, never a virtual
// adapter), or "" when none qualifies or the interfaces cannot be listed.
QCoro::Task<QString> localLanIp();
