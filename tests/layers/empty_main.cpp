// The program of the layer link checks: it calls nothing, so the whole
// archive linked into it must resolve from the layers below alone.
int main() {
  return 0;
}
