#pragma once

// How one event of a table's history reads: its title and its age.

#include "features/tables/model/table_session.h"

#include <QString>

// The title of an event type; a type without one reads as its words in lower case ("RE_OPEN" is
// "re open").
QString historyTitle(const QString& type);

// The age beside an event: "now" alone when shortAge says so, else the age and " ago"; none without
// a time.
std::optional<QString> historyAge(const SessionHistory& event);
