// A library as someone might leave it in a folder under the name of one the
// programs need (PLANTED_NAME): when the loader takes it, it writes its name
// into the file named by ZARVEL_PLANTED_MARK before the program's own code
// runs.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
  const char* mark = getenv("ZARVEL_PLANTED_MARK");
  if (!mark) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  static const char text[] = PLANTED_NAME "\n";
  (void)!write(fd, text, strlen(text));
  close(fd);
}
