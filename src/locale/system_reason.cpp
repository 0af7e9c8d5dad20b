#include "locale/system_reason.h"

#include <cerrno>
#include <cstring>

#include "config/session_settings.h"

namespace {

struct ReasonTexts {
  int error;
  const char* catalan;
  const char* spanish;
  const char* galician;
  const char* aranese;
};

// The reasons an operator meets when a listing, a print file or a program cannot be made or
// reached. Catalan is the base language and the choice for every other code.
constexpr ReasonTexts Reasons[] = {
    {ENOENT, "No existeix el fitxer o el directori", "No existe el fichero o el directorio",
     "Non existe o ficheiro ou o directorio",
     "Non exist\xA1s eth fich\x8Ar o eth repert\x95ri"},
    {EACCES, "Perm\xA1s denegat", "Permiso denegado", "Permiso denegado", "Permission refusada"},
    {ENOSPC, "No queda espai al disc", "No queda espacio en el disco", "Non queda espazo no disco",
     "Eth disc ei plen"},
    {EROFS, "Sistema de fitxers de nom\x82s lectura", "Sistema de ficheros de solo lectura",
     "Sistema de ficheiros de s\xA2 lectura", "Sist\x8Ama de fich\x8Ars sonque de lectura"},
    {EISDIR, "\x90s un directori", "Es un directorio", "\x90 un directorio",
     "Ei un repert\x95ri"},
    {ENOTDIR, "No \x82s un directori", "No es un directorio", "Non \x82 un directorio",
     "Non ei un repert\x95ri"},
    {ENAMETOOLONG, "Nom de fitxer massa llarg", "Nombre de fichero demasiado largo",
     "Nome de ficheiro demasiado longo", "Nom de fich\x8Ar massa long"},
    {EIO, "Error d'entrada/sortida", "Error de entrada/salida", "Erro de entrada/sa\xA1" "da",
     "Error d'entrada/sortida"},
    {EEXIST, "El fitxer ja existeix", "El fichero ya existe", "O ficheiro xa existe",
     "Eth fich\x8Ar ja exist\xA1s"},
    {EDQUOT, "S'ha excedit la quota de disc", "Se ha excedido la cuota de disco",
     "Excedeuse a cota de disco", "S'a despassat era qu\x95ta de disc"},
    {EFBIG, "Fitxer massa gran", "Fichero demasiado grande", "Ficheiro demasiado grande",
     "Fich\x8Ar massa gran"},
};

const char* inSessionLanguage(const ReasonTexts& texts) {
  const std::string& language = sessionSettings.languageCode;
  if (language == "SPA") return texts.spanish;
  if (language == "GLG") return texts.galician;
  if (language == "OCI") return texts.aranese;
  return texts.catalan;
}

}  // namespace

std::string systemReason(int error) {
  for (const ReasonTexts& texts : Reasons)
    if (texts.error == error) return inSessionLanguage(texts);
  return std::strerror(error);
}
