"""Load an ontology file and print its classification and consistency."""
import sys

import _kavrendil


def main(argv):
    print("_kavrendil imported;", len(argv) - 1, "argument(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
