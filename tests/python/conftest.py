import os
import pathlib

DATA_DIR = pathlib.Path(__file__).resolve().parent.parent / "data"
SHARED_DATA_DIR = pathlib.Path(
    os.environ.get("KAVRENDIL_SHARED_DATA", pathlib.Path(__file__).resolve().parents[3] / "shared" / "data")
)
