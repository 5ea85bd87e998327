// SPDX-License-Identifier: MIT
/* Writes the array of a -C declaration named img to the file argv[1] and
   prints its size and sum as "SIZE SUM". */
#include <stdio.h>

extern unsigned char img[];
extern int img_size;
extern unsigned long img_csum;

int main(int argc, char** argv) {
  FILE* f;
  if (argc != 2 || (f = fopen(argv[1], "wb")) == NULL) return 2;
  if (img_size > 0 && fwrite(img, 1, (size_t)img_size, f) != (size_t)img_size) return 2;
  if (fclose(f) != 0) return 2;
  printf("%d %08lx\n", img_size, img_csum);
  return 0;
}
