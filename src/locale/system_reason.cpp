#include "locale/system_reason.h"

#include <cerrno>
#include <cstring>

#include "platform/text_translator.h"

namespace {

struct ReasonText {
  int error;
  const char* catalan;  // the language file holds its translations
};

// The reasons an operator meets when a listing, a print file, a program or a record file
// cannot be made or reached.
constexpr ReasonText Reasons[] = {
    {ENOENT, "No existeix el fitxer o el directori"},
    {EACCES, "Perm\xA1s denegat"},
    {ENOSPC, "No queda espai al disc"},
    {EROFS, "Sistema de fitxers de nom\x82s lectura"},
    {EISDIR, "\x90s un directori"},
    {ENOTDIR, "No \x82s un directori"},
    {ENAMETOOLONG, "Nom de fitxer massa llarg"},
    {EIO, "Error d'entrada/sortida"},
    {EEXIST, "El fitxer ja existeix"},
    {EDQUOT, "S'ha excedit la quota de disc"},
    {EFBIG, "Fitxer massa gran"},
    {EMFILE, "Massa fitxers oberts"},
    {ENFILE, "Massa fitxers oberts al sistema"},
    {ENOMEM, "No hi ha prou mem\x95ria"},
    {EAGAIN, "Recurs temporalment no disponible"},  // EWOULDBLOCK too
    {EBUSY, "Dispositiu o recurs ocupat"},
    {ETXTBSY, "Fitxer executable en \xA3s"},
    {EPERM, "Operaci\xA2 no permesa"},
    {ELOOP, "Massa nivells d'enlla\x87os simb\xA2lics"},
    {ENOEXEC, "Format d'executable no v\x85lid"},
    {ENOLCK, "No hi ha bloquejos disponibles"},
    {EDEADLK, "S'ha evitat un bloqueig m\xA3tu"},
    {EINTR, "Crida al sistema interrompuda"},
    {ENXIO, "No existeix el dispositiu o l'adre\x87" "a"},
    {ESTALE, "Refer\x8Ancia de fitxer caducada"},
    {ETIMEDOUT, "S'ha esgotat el temps d'espera"},
};

// Any other reason: this text, the number and the error's name ("EPROTO"), never the
// system's English words.
constexpr const char* OtherReasonText = "Error del sistema ";

}  // namespace

std::string systemReason(int error) {
  for (const ReasonText& reason : Reasons)
    if (reason.error == error) return localText(reason.catalan);
  const char* name = strerrorname_np(error);
  return localText(OtherReasonText) + std::to_string(error) +
         (name ? std::string(" (") + name + ")" : "");
}
