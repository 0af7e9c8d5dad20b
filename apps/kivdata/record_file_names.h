// How kivdata's messages name a record file: by its path, or, on an installation whose
// record files are on a PostgreSQL server, as the table and the server, since no file of that
// path is ever made.
#pragma once

#include <string>

// The path as given, or "table FinquesV on server host=db dbname=kiv" when the installation
// of the path (its Quon.ini, two levels up) keeps its record files on a server.
std::string shownRecordFile(const std::string& path);

// The record file `name` of the server of `connectionString`:
// "table FinquesV on server host=db dbname=kiv".
std::string shownServerTable(const std::string& connectionString, const std::string& name);

// "server host=db dbname=kiv": the host and database of a libpq connection string
// (key=value or URI form), never its user or password.
std::string shownServer(const std::string& connectionString);
