#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// Facts about this computer. These are the real implementations; callers go through platform.h so
// that tests can swap them.

// The folder LOCALAPPDATA names when it is set, otherwise the per-user local data folder of the
// system (the known folder on Windows, the XDG data home elsewhere); empty when there is none.
QString systemLocalAppDataFolder();

// The host name as the system reports it, unchanged; empty when it cannot be read.
QString systemHostName();

// The system's name and version, e.g. "Windows 10 Pro 10.0.19045 (Build 19045)" or
// "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64".
QString systemOsVersionText();

// Kept apart from the system calls so that the Windows form can be checked anywhere.
QString formatOsVersionText(const QString& prettyName, const QString& kernelType,
                            const QString& kernelVersion);

// Changes at every start of the machine, so that a program can tell whether the machine went down
// since it last wrote (what it left to the system may then be lost); empty when it cannot be told.
QByteArray systemBootId();

enum class AddressFamilies { ipv4, all };

struct NetworkInterfaceInfo {
    QString name; // the name people see ("Ethernet", "Wi-Fi", "vEthernet (WSL)", "eth0")
    QList<QHostAddress> addresses;
    bool loopback = false;
};

// The interfaces that are up, in the order the system lists them, with their addresses of the
// given families; loopback and link-local addresses are left out.
QList<NetworkInterfaceInfo> systemNetworkInterfaces(AddressFamilies families);
