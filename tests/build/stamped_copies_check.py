#!/usr/bin/python3
"""Builds a small project with the stamped copies of cmake/StampedCopies.cmake and checks that the
copied files are never older than the program: after the first build, after a configure that
copies again (with a source file of an old time stamp), and after a relink."""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OLD = time.mktime((2001, 1, 1, 0, 0, 0, 0, 0, -1))


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def check(build, what):
    program = os.path.getmtime(os.path.join(build, "bin", "program"))
    for name in ("dunmoor_Varkest.EN", "dunmoor_Varkest.HUN"):
        copy = os.path.getmtime(os.path.join(build, "bin", "Language", name))
        if copy < program:
            sys.exit(f"{what}: {name} is older than the program")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src, build = os.path.join(tmp, "src"), os.path.join(tmp, "build")
        os.makedirs(os.path.join(src, "Language"))
        languages = [os.path.join(src, "Language", n) for n in ("dunmoor_Varkest.EN", "dunmoor_Varkest.HUN")]
        for path in languages:
            with open(path, "w") as f:
                f.write("@language\tX\n")
            os.utime(path, (OLD, OLD))
        with open(os.path.join(src, "main.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write(f"""cmake_minimum_required(VERSION 3.25)
project(Stamped C)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${{CMAKE_BINARY_DIR}}/bin)
include({ROOT}/cmake/StampedCopies.cmake)
add_executable(program main.c)
file(GLOB language_files ${{CMAKE_SOURCE_DIR}}/Language/dunmoor_Varkest.*)
varkest_copy_stamped(${{CMAKE_BINARY_DIR}}/bin/Language ${{language_files}})
varkest_copy_stamped_after_link(program ${{CMAKE_BINARY_DIR}}/bin/Language ${{language_files}})
""")
        run("cmake", "-S", src, "-B", build, "-G", "Ninja", cwd=tmp)
        run("ninja", "-C", build, cwd=tmp)
        check(build, "first build")

        # The configure step of every later run copies the files again from their old sources.
        time.sleep(0.05)
        run("cmake", "-S", src, "-B", build, cwd=tmp)
        check(build, "configure after the link")

        time.sleep(0.05)
        os.utime(os.path.join(src, "main.c"))
        run("ninja", "-C", build, cwd=tmp)
        check(build, "relink")


if __name__ == "__main__":
    main()
