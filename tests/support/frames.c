/* Stand-ins for compiled frames: C with clean-ups, built to assembly and
   renamed so that their unwind information names the library's personality
   routine, as a compiled program's frames do. */
typedef void (*zelk_test_fn)(void*);

static void bump(int** counter) { ++**counter; }

/* Calls f(data); the clean-up adds one to *counter however f leaves. */
void zelk_test_call_with_cleanup(zelk_test_fn f, void* data, int* counter) {
    int* guard __attribute__((cleanup(bump))) = counter;
    f(data);
}
