// Runs a fuzz target over the files named on the command line (directories
// are read entry by entry), for builds without libFuzzer.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Reads the whole file into memory and passes it to the target in one call. A mismatch aborts
// inside the target, so false only means that the file could not be opened.
bool run_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    // An empty file still runs, with size 0 and a data pointer that may be null.
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "cannot stat %s\n", argv[i]);
            return 1;
        }
        if (S_ISDIR(st.st_mode)) {
            DIR* dir = opendir(argv[i]);
            if (dir == nullptr) return 1;
            while (dirent* e = readdir(dir)) {
                // Skips "." and ".." along with hidden files.
                if (e->d_name[0] == '.') continue;
                // The first file that cannot be opened ends the whole run with status 1.
                if (!run_file(std::string(argv[i]) + "/" + e->d_name)) return 1;
                ++count;
            }
            closedir(dir);
        } else {
            if (!run_file(argv[i])) return 1;
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // A run that found no inputs fails, so an empty corpus directory does not pass as a success.
    return count > 0 ? 0 : 1;
}
