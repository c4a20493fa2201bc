/* Holds a name in the abstract socket namespace, as another local process
 * could: bound only, or bound and listening. Prints "held" once it holds it
 * and keeps it until killed. Usage: hold-name NAME bind|listen */
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3 || strlen(argv[1]) + 1 >= sizeof(((struct sockaddr_un*)0)->sun_path)) {
    fprintf(stderr, "usage: hold-name NAME bind|listen\n");
    return 2;
  }
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path + 1, argv[1], strlen(argv[1]));
  const socklen_t length = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + strlen(argv[1]));
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, (struct sockaddr*)&address, length) != 0) {
    perror("hold-name: bind");
    return 1;
  }
  if (strcmp(argv[2], "listen") == 0 && listen(fd, 16) != 0) {
    perror("hold-name: listen");
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  for (;;) pause();
}
