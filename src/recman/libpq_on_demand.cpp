// The PostgreSQL client library loaded when the first of its functions is called, for the
// programs that need it only on an installation whose Quon.ini names a server.
//
// libpq brings some twenty shared libraries with it (TLS, Kerberos, LDAP ...): loading and
// relocating them costs a program several milliseconds at every start, most of the time the
// module takes to show its form on an installation of record files. A program linked with
// this file instead of libpq (CMake property KIV_LIBPQ_ON_DEMAND) gets every libpq function
// the record manager and kivdata call defined here: the first call opens libpq.so.5 with
// dlopen and each function is looked up once, then called through its pointer.
//
// When the library cannot be loaded, a connection cannot be made: PQconnectdb... give no
// connection, PQstatus says CONNECTION_BAD, PQerrorMessage says why, and the functions that
// take a connection or a result do nothing and answer as libpq does for a null one.
// A function called here must be listed below; one that is not fails the link of such a
// program, never a run.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <string>

namespace {

constexpr const char* kLibraryName = "libpq.so.5";

struct Library {
  void* handle = nullptr;
  std::string problem;  // why it could not be loaded
};

const Library& library() {
  static const Library loaded = [] {
    Library result;
    result.handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!result.handle) {
      const char* reason = dlerror();
      result.problem = std::string("the PostgreSQL client library cannot be loaded: ") +
                       (reason ? reason : kLibraryName) + "\n";
    }
    return result;
  }();
  return loaded;
}

template <typename Function>
Function resolve(const char* name) {
  const Library& loaded = library();
  return loaded.handle ? reinterpret_cast<Function>(dlsym(loaded.handle, name)) : nullptr;
}

}  // namespace

// A function that returns a value: `fallback` when libpq or the function is missing.
#define KIV_LIBPQ_FUNCTION(Returns, name, parameters, arguments, fallback) \
  extern "C" Returns name parameters {                                     \
    static const auto real = resolve<Returns(*) parameters>(#name);        \
    if (!real) return fallback;                                            \
    return real arguments;                                                 \
  }
#define KIV_LIBPQ_PROCEDURE(name, parameters, arguments)         \
  extern "C" void name parameters {                              \
    static const auto real = resolve<void(*) parameters>(#name); \
    if (real) real arguments;                                    \
  }

// Connections.
KIV_LIBPQ_FUNCTION(PGconn*, PQconnectdb, (const char* conninfo), (conninfo), nullptr)
KIV_LIBPQ_FUNCTION(PGconn*, PQconnectdbParams,
                   (const char* const* keywords, const char* const* values, int expand_dbname),
                   (keywords, values, expand_dbname), nullptr)
KIV_LIBPQ_FUNCTION(PGconn*, PQconnectStartParams,
                   (const char* const* keywords, const char* const* values, int expand_dbname),
                   (keywords, values, expand_dbname), nullptr)
KIV_LIBPQ_FUNCTION(PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn),
                   PGRES_POLLING_FAILED)
KIV_LIBPQ_FUNCTION(PQconninfoOption*, PQconninfo, (PGconn * conn), (conn), nullptr)
KIV_LIBPQ_PROCEDURE(PQfinish, (PGconn * conn), (conn))
KIV_LIBPQ_PROCEDURE(PQreset, (PGconn * conn), (conn))
KIV_LIBPQ_PROCEDURE(PQconninfoFree, (PQconninfoOption * connOptions), (connOptions))
KIV_LIBPQ_FUNCTION(PGPing, PQping, (const char* conninfo), (conninfo), PQPING_NO_ATTEMPT)
KIV_LIBPQ_FUNCTION(PGcancel*, PQgetCancel, (PGconn * conn), (conn), nullptr)
KIV_LIBPQ_PROCEDURE(PQfreeCancel, (PGcancel * cancel), (cancel))
KIV_LIBPQ_FUNCTION(int, PQcancel, (PGcancel * cancel, char* errbuf, int errbufsize),
                   (cancel, errbuf, errbufsize), 0)

// The state of a connection.
KIV_LIBPQ_FUNCTION(ConnStatusType, PQstatus, (const PGconn* conn), (conn), CONNECTION_BAD)
KIV_LIBPQ_FUNCTION(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn),
                   PQTRANS_UNKNOWN)
KIV_LIBPQ_FUNCTION(const char*, PQparameterStatus, (const PGconn* conn, const char* paramName),
                   (conn, paramName), nullptr)
KIV_LIBPQ_FUNCTION(int, PQserverVersion, (const PGconn* conn), (conn), 0)
KIV_LIBPQ_FUNCTION(int, PQsocket, (const PGconn* conn), (conn), -1)
KIV_LIBPQ_FUNCTION(int, PQbackendPID, (const PGconn* conn), (conn), 0)
KIV_LIBPQ_FUNCTION(PGpipelineStatus, PQpipelineStatus, (const PGconn* conn), (conn),
                   PQ_PIPELINE_OFF)
KIV_LIBPQ_FUNCTION(int, PQclientEncoding, (const PGconn* conn), (conn), -1)
KIV_LIBPQ_FUNCTION(int, PQsetClientEncoding, (PGconn * conn, const char* encoding),
                   (conn, encoding), -1)
KIV_LIBPQ_FUNCTION(PGVerbosity, PQsetErrorVerbosity, (PGconn * conn, PGVerbosity verbosity),
                   (conn, verbosity), PQERRORS_DEFAULT)
KIV_LIBPQ_FUNCTION(PQnoticeProcessor, PQsetNoticeProcessor,
                   (PGconn * conn, PQnoticeProcessor proc, void* arg), (conn, proc, arg), nullptr)
KIV_LIBPQ_FUNCTION(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg), -1)
KIV_LIBPQ_FUNCTION(int, PQisnonblocking, (const PGconn* conn), (conn), 0)
KIV_LIBPQ_FUNCTION(int, PQflush, (PGconn * conn), (conn), -1)

// Commands, at once and one after another.
KIV_LIBPQ_FUNCTION(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query), nullptr)
KIV_LIBPQ_FUNCTION(PGresult*, PQexecParams,
                   (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,
                    const char* const* paramValues, const int* paramLengths,
                    const int* paramFormats, int resultFormat),
                   (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                    resultFormat),
                   nullptr)
KIV_LIBPQ_FUNCTION(PGresult*, PQprepare,
                   (PGconn * conn, const char* stmtName, const char* query, int nParams,
                    const Oid* paramTypes),
                   (conn, stmtName, query, nParams, paramTypes), nullptr)
KIV_LIBPQ_FUNCTION(PGresult*, PQexecPrepared,
                   (PGconn * conn, const char* stmtName, int nParams,
                    const char* const* paramValues, const int* paramLengths,
                    const int* paramFormats, int resultFormat),
                   (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat),
                   nullptr)
KIV_LIBPQ_FUNCTION(PGresult*, PQdescribePrepared, (PGconn * conn, const char* stmt), (conn, stmt),
                   nullptr)
KIV_LIBPQ_FUNCTION(int, PQsendQuery, (PGconn * conn, const char* query), (conn, query), 0)
KIV_LIBPQ_FUNCTION(int, PQsendQueryParams,
                   (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,
                    const char* const* paramValues, const int* paramLengths,
                    const int* paramFormats, int resultFormat),
                   (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                    resultFormat),
                   0)
KIV_LIBPQ_FUNCTION(int, PQsendPrepare,
                   (PGconn * conn, const char* stmtName, const char* query, int nParams,
                    const Oid* paramTypes),
                   (conn, stmtName, query, nParams, paramTypes), 0)
KIV_LIBPQ_FUNCTION(int, PQsendQueryPrepared,
                   (PGconn * conn, const char* stmtName, int nParams,
                    const char* const* paramValues, const int* paramLengths,
                    const int* paramFormats, int resultFormat),
                   (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat),
                   0)
KIV_LIBPQ_FUNCTION(int, PQsetSingleRowMode, (PGconn * conn), (conn), 0)
KIV_LIBPQ_FUNCTION(PGresult*, PQgetResult, (PGconn * conn), (conn), nullptr)
KIV_LIBPQ_FUNCTION(int, PQisBusy, (PGconn * conn), (conn), 0)
KIV_LIBPQ_FUNCTION(int, PQconsumeInput, (PGconn * conn), (conn), 0)
KIV_LIBPQ_FUNCTION(int, PQenterPipelineMode, (PGconn * conn), (conn), 0)
KIV_LIBPQ_FUNCTION(int, PQexitPipelineMode, (PGconn * conn), (conn), 0)
KIV_LIBPQ_FUNCTION(int, PQpipelineSync, (PGconn * conn), (conn), 0)
KIV_LIBPQ_FUNCTION(int, PQsendFlushRequest, (PGconn * conn), (conn), 0)
KIV_LIBPQ_FUNCTION(PGnotify*, PQnotifies, (PGconn * conn), (conn), nullptr)

// Copying in and out.
KIV_LIBPQ_FUNCTION(int, PQputCopyData, (PGconn * conn, const char* buffer, int nbytes),
                   (conn, buffer, nbytes), -1)
KIV_LIBPQ_FUNCTION(int, PQputCopyEnd, (PGconn * conn, const char* errormsg), (conn, errormsg), -1)
KIV_LIBPQ_FUNCTION(int, PQgetCopyData, (PGconn * conn, char** buffer, int async),
                   (conn, buffer, async), -2)

// Results.
KIV_LIBPQ_FUNCTION(ExecStatusType, PQresultStatus, (const PGresult* res), (res), PGRES_FATAL_ERROR)
KIV_LIBPQ_FUNCTION(char*, PQresultErrorMessage, (const PGresult* res), (res), const_cast<char*>(""))
KIV_LIBPQ_FUNCTION(char*, PQresultErrorField, (const PGresult* res, int fieldcode),
                   (res, fieldcode), nullptr)
KIV_LIBPQ_FUNCTION(int, PQntuples, (const PGresult* res), (res), 0)
KIV_LIBPQ_FUNCTION(int, PQnfields, (const PGresult* res), (res), 0)
KIV_LIBPQ_FUNCTION(int, PQnparams, (const PGresult* res), (res), 0)
KIV_LIBPQ_FUNCTION(int, PQbinaryTuples, (const PGresult* res), (res), 0)
KIV_LIBPQ_FUNCTION(char*, PQfname, (const PGresult* res, int field_num), (res, field_num), nullptr)
KIV_LIBPQ_FUNCTION(int, PQfnumber, (const PGresult* res, const char* field_name), (res, field_name),
                   -1)
KIV_LIBPQ_FUNCTION(int, PQfformat, (const PGresult* res, int field_num), (res, field_num), 0)
KIV_LIBPQ_FUNCTION(Oid, PQftype, (const PGresult* res, int field_num), (res, field_num), 0)
KIV_LIBPQ_FUNCTION(char*, PQcmdTuples, (PGresult * res), (res), const_cast<char*>(""))
KIV_LIBPQ_FUNCTION(char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num),
                   (res, tup_num, field_num), nullptr)
KIV_LIBPQ_FUNCTION(int, PQgetlength, (const PGresult* res, int tup_num, int field_num),
                   (res, tup_num, field_num), 0)
KIV_LIBPQ_FUNCTION(int, PQgetisnull, (const PGresult* res, int tup_num, int field_num),
                   (res, tup_num, field_num), 1)
KIV_LIBPQ_PROCEDURE(PQclear, (PGresult * res), (res))
KIV_LIBPQ_PROCEDURE(PQfreemem, (void* ptr), (ptr))

// Texts for commands.
KIV_LIBPQ_FUNCTION(char*, PQescapeLiteral, (PGconn * conn, const char* str, size_t len),
                   (conn, str, len), nullptr)
KIV_LIBPQ_FUNCTION(char*, PQescapeIdentifier, (PGconn * conn, const char* str, size_t len),
                   (conn, str, len), nullptr)
KIV_LIBPQ_FUNCTION(int, PQlibVersion, (void), (), 0)

// Why there is no connection: libpq's own words, or why libpq could not be loaded.
extern "C" char* PQerrorMessage(const PGconn* conn) {
  static const auto real = resolve<char* (*)(const PGconn*)>("PQerrorMessage");
  if (real) return real(conn);
  return const_cast<char*>(library().problem.c_str());
}

// No options and no message of libpq's to free when libpq is missing.
extern "C" PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  static const auto real = resolve<PQconninfoOption* (*)(const char*, char**)>("PQconninfoParse");
  if (real) return real(conninfo, errmsg);
  if (errmsg) *errmsg = nullptr;
  return nullptr;
}
